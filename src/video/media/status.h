#pragma once
// Status codes of the media layer: negative on failure, 0 for success, positive for "success,
// but already so". Every failure has its own code so that a "%x" diagnostic tells them apart.

#include <cstdint>

namespace orvalis::media {

using HRESULT = int32_t;

constexpr HRESULT code(uint32_t value) { return static_cast<HRESULT>(value); }

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr HRESULT E_FAIL = code(0x80004005);
constexpr HRESULT E_INVALIDARG = code(0x80070057);
constexpr HRESULT E_POINTER = code(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = code(0x8007000E);
constexpr HRESULT E_NOINTERFACE = code(0x80004002);
constexpr HRESULT E_NOTIMPL = code(0x80004001);
constexpr HRESULT E_UNEXPECTED = code(0x8000FFFF);
constexpr HRESULT E_FILE_NOT_FOUND = code(0x80070002);   // no file at the path
constexpr HRESULT E_ACCESS_DENIED = code(0x80070005);    // the file cannot be opened or created
constexpr HRESULT E_INVALID_PATH = code(0x8007007B);     // the path is not valid UTF-16 or not a file
constexpr HRESULT MF_E_NOT_STARTED = code(0xC00D36B0);   // used before the platform start-up
constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = code(0xC00D36E6);
constexpr HRESULT MF_E_INVALIDTYPE = code(0xC00D36B4);   // an attribute holds another type of value
constexpr HRESULT MF_E_INVALIDMEDIATYPE = code(0xC00D36B5);  // a media type that cannot be used
constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = code(0xC00D36B3);
constexpr HRESULT MF_E_INVALIDREQUEST = code(0xC00D36B2);
constexpr HRESULT MF_E_NOTACCEPTING = code(0xC00D36B6);
constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = code(0xC00D36C4);  // not a container FFmpeg reads
constexpr HRESULT MF_E_INVALID_FILE_FORMAT = code(0xC00D3E8C);  // the data cannot be decoded
constexpr HRESULT MF_E_TOPO_CODEC_NOT_FOUND = code(0xC00D5212); // no decoder or encoder for the format
constexpr HRESULT MF_E_END_OF_STREAM = code(0xC00D3E84);
constexpr HRESULT MF_E_NO_SAMPLE_DURATION = code(0xC00D36C9);
constexpr HRESULT MF_E_NO_SAMPLE_TIMESTAMP = code(0xC00D36CA);
constexpr HRESULT MF_E_BUFFERTOOSMALL = code(0xC00D36B1);
constexpr HRESULT MF_E_SHUTDOWN = code(0xC00D3E85);      // the object was shut down
constexpr HRESULT MF_E_WRITE_FAILED = code(0xC00D36FA);  // the muxer or encoder refused data

constexpr bool FAILED(HRESULT status) { return status < 0; }
constexpr bool SUCCEEDED(HRESULT status) { return status >= 0; }

}  // namespace orvalis::media
