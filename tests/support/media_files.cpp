#include "media_files.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace orvalis::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orvalis-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()))
        path_ = buffer.data();
}

TempDir::~TempDir()
{
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::vector<std::string> TempDir::list() const
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(path_, ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

bool makeVideo(const std::string &path, const std::string &ffmpegArgs)
{
    std::string command = "ffmpeg -nostdin -y -loglevel error " + ffmpegArgs + " '" + path + "' </dev/null";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string numberedVideoInput(int width, int height, const std::string &rate, int frameCount)
{
    std::ostringstream input;
    // Bit b of N sits in block b from the left (most significant first) of the top quarter.
    input << "-f lavfi -i \"nullsrc=s=" << width << "x" << height << ":r=" << rate << ",format=yuv420p,"
          << "geq=lum='if(lt(Y,H/4),if(bitand(N,pow(2," << frameNumberBits - 1 << "-floor(X*" << frameNumberBits
          << "/W))),235,16),16+mod(X*3+Y*2+N*5,200))'"
          << ":cb='128+60*sin((X+N*4)/9)':cr='128+60*cos((Y+N*3)/7)',trim=end_frame=" << frameCount << "\"";
    return input.str();
}

std::string toneInput(double seconds, int sampleRate, double frequency)
{
    std::ostringstream input;
    input << "-f lavfi -i \"sine=frequency=" << frequency << ":sample_rate=" << sampleRate << ":duration=" << seconds
          << "\"";
    return input.str();
}

int frameNumberFromLuma(const uint8_t *luma, int width, int height, int stride)
{
    const int row = height / 8;
    int number = 0;
    for (int bit = 0; bit < frameNumberBits; ++bit) {
        int column = (2 * bit + 1) * width / (2 * frameNumberBits);
        number = number * 2 + (luma[static_cast<size_t>(row) * stride + column] > 125 ? 1 : 0);
    }
    return number;
}

std::u16string widePath(const std::string &path)
{
    std::u16string wide;
    for (size_t i = 0; i < path.size();) {
        unsigned char lead = static_cast<unsigned char>(path[i]);
        uint32_t code = lead;
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        if (extra)
            code = lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < path.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(path[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            wide.push_back(static_cast<char16_t>(code));
        }
    }
    return wide;
}

bool truncateCopy(const std::string &from, const std::string &to, double fraction)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return false;
    bytes.resize(static_cast<size_t>(bytes.size() * fraction));
    std::ofstream out(to, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace orvalis::test
