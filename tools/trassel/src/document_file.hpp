#pragma once
// Writing a document file whole. The text goes to a fresh file beside the target, which is then
// renamed over it: a failed write never leaves a partial file or destroys the previous one, and no
// temporary file is left behind. A symbolic link at the path is followed, so the link stays.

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
// permission bits; one that the user may not write is refused as opening it for writing would be.
std::expected<void, DocumentWriteError> write_document(const std::filesystem::path& path, std::string_view text);

}  // namespace trassel
