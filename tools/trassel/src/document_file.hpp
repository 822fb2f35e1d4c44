#pragma once
// Writing a document file whole, so that a failed or interrupted write never destroys what was
// there. For a new file or an ordinary file of ours (a symbolic link's target, also a missing one)
// the text goes to a fresh file beside the target, which is then renamed over it. A descriptor of
// ours open for writing (our standard output or error, /dev/fd/N) is written through, after what
// it holds. Anything else is written in place: a FIFO or device is written, a file with other
// links or another owner keeps them, and a regular file has the room for the text reserved before
// its old text is replaced.

#include "tarvel_routing/support/error.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace trassel {

struct DocumentWriteError {
    enum class Stage {
        Create,  // the file could not be made or replaced at the path (missing directory, no permission,
                 // no room for a new file)
        Write,   // the text could not be stored (full disk or quota, file-size limit)
    };
    Stage stage;
    tarvel_routing::Error cause;  // the operating system's error; it never names the temporary file

    // The cause under the context message of its stage.
    tarvel_routing::Error with_context(std::string create_message, std::string write_message) &&;
};

// Creates the file at `path` or replaces it, holding exactly `text`. An existing file keeps its
// owner, group, permission bits, ACL and extended attributes; one that the user may not write is
// refused as opening it for writing would be. A path naming a descriptor of ours gets `text`
// written after what it holds, after the report printed so far.
std::expected<void, DocumentWriteError> write_document(const std::filesystem::path& path, std::string_view text);

}  // namespace trassel
