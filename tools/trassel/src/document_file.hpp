#pragma once
// Writing a document file whole. For an ordinary file of ours the text goes to a fresh file beside
// the target, which is then renamed over it: a failed write never leaves a partial file or destroys
// the previous one, and no temporary file is left behind. Anything else is opened and truncated in
// place, so a FIFO or device is written, a symbolic link is followed (its target created when
// dangling), and a file with other links or another owner keeps them.

#include "tarvel_routing/support/error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace trassel {

struct DocumentWriteError {
    enum class Stage {
        Create,  // the file could not be made or replaced at the path (missing directory, no permission)
        Write,   // the text could not be stored (full disk)
    };
    Stage stage;
    tarvel_routing::Error cause;  // the operating system's error; it never names the temporary file

    // The cause under the context message of its stage.
    tarvel_routing::Error with_context(std::string create_message, std::string write_message) &&;
};

// Creates the file at `path` or replaces it, holding exactly `text`. An existing file keeps its
// owner, group and permission bits; one that the user may not write is refused as opening it for
// writing would be.
std::expected<void, DocumentWriteError> write_document(const std::filesystem::path& path, std::string_view text);

}  // namespace trassel
