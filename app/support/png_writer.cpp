/*
 * Checks the picture's size, opens the file and feeds libpng one RGB row at a time, reporting any
 * failure as text. The file is closed by its owner on every return, while the libpng structures
 * are destroyed by hand on each path.
 */
#include "support/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace orvalis::app {
namespace {

struct FileCloser {
    void operator()(FILE *file) const
    {
        if (file)
            fclose(file);
    }
};

}  // namespace

std::string writePng(const std::string &path, int width, int height, const std::vector<uint8_t> &rgba)
{
    // Casting width first makes the whole product size_t, so it does not overflow int. A 3840 by
    // 1920 picture needs 29,491,200 bytes.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4)
        return "no picture to write";
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "wb"));
    if (!file)
        return std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return "libpng could not start";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "libpng could not start";
    }
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    // libpng reports its errors by longjmp; the row buffer is made before, so
    // nothing is constructed between the jump target and the calls.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng failed to write the file";
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const uint8_t *source = rgba.data() + static_cast<size_t>(y) * width * 4;
        // Drops every fourth byte: pixel 2 moves from offset 8 in the source to offset 6 in the
        // row.
        for (int x = 0; x < width; ++x)
            std::memcpy(&row[x * 3], source + x * 4, 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may fail only now, for example on a full disk, and FileCloser ignores what
    // fclose() returns.
    if (fflush(file.get()) != 0)
        return std::strerror(errno);
    return "";
}

}  // namespace orvalis::app
