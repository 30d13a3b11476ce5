#pragma once
// One budget of decoding threads for the whole process, shared by the decoders open at once, so
// that a rig of many cameras does not start a full set of FFmpeg frame threads per camera (the
// threads, and the frames each holds, grow with the camera count otherwise).

namespace orvalis::media {

// How many decoders are to share the budget (the decoder table's size); at least 1.
void setDecoderShare(int decoders);
// Frame threads for one decoder opened now: all cores when it decodes alone, fewer as the
// share grows, never fewer than 1.
int frameThreadsPerDecoder();

}  // namespace orvalis::media
