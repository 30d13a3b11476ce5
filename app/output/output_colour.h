#pragma once
// The colours of a stitch: each camera described to the engine from its video's tags, the
// output's coding (--colour), and a note for footage the engine passes through as coded (HDR,
// BT.2020, more than 8 bits).

#include <string>
#include <vector>

namespace orvalis::app {

// The COLOUR_ value of --colour ("auto", "bt601", "bt709"); throws UsageError for another.
int outputMatrixFromName(const std::string &name);

// Describes image i's camera as video videoOfImage[i] is coded (decoders open, project loaded),
// sets the output's coding (matrix a COLOUR_ value; the transfer of HDR footage passed through)
// and prints the notes unless quiet. Returns whether the output of width x height is BT.709.
bool setUpColours(int matrix, const std::vector<int> &videoOfImage, int videoCount, int width, int height,
                  bool quiet);

}  // namespace orvalis::app
