#pragma once
// Reference-counted objects of the media layer: a base that implements the count, and ComPtr,
// the owner that releases its reference on every path.

#include "video/media/media_ids.h"
#include "video/media/status.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace orvalis::media {

// Objects shared between threads or owners (media types, samples, buffers): the count starts at
// 1 and the last Release deletes.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted &) = delete;
    RefCounted &operator=(const RefCounted &) = delete;
    uint32_t AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release()
    {
        const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32_t> refs_{1};
};

// Owns one reference. Attach takes over a reference; the constructor from a raw pointer adds one.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T *object) : object_(object)
    {
        if (object_)
            object_->AddRef();
    }
    ComPtr(const ComPtr &other) : ComPtr(other.object_) {}
    ComPtr(ComPtr &&other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    static ComPtr Attach(T *object)
    {
        ComPtr owner;
        owner.object_ = object;
        return owner;
    }
    T *Detach() { return std::exchange(object_, nullptr); }
    void Reset()
    {
        if (T *old = std::exchange(object_, nullptr))
            old->Release();
    }
    T *Get() const { return object_; }
    T *operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out-parameters: releases what is held and gives the slot.
    T **ReleaseAndGetAddressOf()
    {
        Reset();
        return &object_;
    }

private:
    T *object_ = nullptr;
};

}  // namespace orvalis::media
