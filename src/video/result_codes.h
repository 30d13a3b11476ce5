/*
 * Turns a MediaError into an export's return value: unsigned bit patterns become signed constants
 * at compile time, and a switch on the error's kind picks one. A kind without a code of its own
 * ends as kResultFailed. There is no code for success, so callers convert only an error they
 * already hold.
 */
#pragma once
// The result codes the exports give for the media layer's errors: signed 32-bit, negative on
// failure, each failure its own, so that a "%x" diagnostic tells them apart.

#include "video/media/media_error.h"

#include <cstdint>

namespace orvalis {

// Keeps the bits and changes only the sign: 0x80004005 becomes -2147467259. A failure constant
// needs its top bit set to come out negative.
constexpr int32_t resultCode(uint32_t value) { return static_cast<int32_t>(value); }

constexpr int32_t kResultFailed = resultCode(0x80004005);
constexpr int32_t kResultOutOfMemory = resultCode(0x8007000E);
constexpr int32_t kResultNotFound = resultCode(0x80070002);
constexpr int32_t kResultAccessDenied = resultCode(0x80070005);
constexpr int32_t kResultInvalidPath = resultCode(0x8007007B);
constexpr int32_t kResultNotStarted = resultCode(0xC00D36B0);
constexpr int32_t kResultBadFormat = resultCode(0xC00D36B5);
constexpr int32_t kResultNoStream = resultCode(0xC00D36B3);
constexpr int32_t kResultNotMedia = resultCode(0xC00D36C4);
constexpr int32_t kResultBadData = resultCode(0xC00D3E8C);
constexpr int32_t kResultNoCodec = resultCode(0xC00D5212);
constexpr int32_t kResultWriteFailed = resultCode(0xC00D36FA);

inline int32_t resultCode(const media::MediaError &error)
{
    using media::Errc;
    // Without a default label, compilers that check enum switches can point out a newly added
    // kind.
    switch (error.kind) {
    case Errc::NotStarted: return kResultNotStarted;
    case Errc::InvalidPath: return kResultInvalidPath;
    case Errc::NotFound: return kResultNotFound;
    case Errc::AccessDenied: return kResultAccessDenied;
    case Errc::NotMedia: return kResultNotMedia;
    case Errc::BadData: return kResultBadData;
    case Errc::NoStream: return kResultNoStream;
    case Errc::NoCodec: return kResultNoCodec;
    case Errc::BadFormat: return kResultBadFormat;
    case Errc::OutOfMemory: return kResultOutOfMemory;
    case Errc::WriteFailed: return kResultWriteFailed;
    case Errc::Failed: break;
    }
    return kResultFailed;
}

}  // namespace orvalis
