#pragma once
// An output file that only appears under its name once it is complete: everything is
// written to a hidden temporary name beside it and renamed at the end. A run that fails
// removes the temporary file, so nothing that looks finished is left behind. Without
// overwrite an existing file is never replaced, not even by a file that appeared meanwhile.
// "-" is standard output: what is written goes out as it comes (see StdoutStream).

#include "support/stdout_stream.h"

#include <memory>
#include <string>

namespace orvalis::app {

class OutputTarget {
public:
    // Throws CommandError when path exists (without overwrite), is a directory, or its
    // directory cannot be written.
    OutputTarget(const std::string &path, bool overwrite);
    ~OutputTarget();
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;

    const std::string &path() const { return path_; }
    bool isStandardOutput() const { return stream_ != nullptr; }
    // The temporary file to write; a second one (e.g. for a remux) with another tag.
    const std::string &temporaryPath() const { return temporary_; }
    std::string extraTemporaryPath(const std::string &tag);

    // Moves file (the temporary path or an extra one) to the final name; for standard output,
    // waits until the temporary path's stream is out. Throws CommandError.
    void commit(const std::string &file);

private:
    std::string path_;
    std::string temporary_;
    std::string extra_;
    bool overwrite_;
    std::unique_ptr<StdoutStream> stream_;
};

}  // namespace orvalis::app
