/*
 * Loads the configuration from a directory: database.yaml and navigation.yaml first, then the
 * vehicle file under vehicles/ that navigation.yaml names. The directory is tried as given and
 * then under "../..". Each file is read whole with POSIX calls, refused unless it is a regular
 * file of valid UTF-8, and then parsed. Every error carries the displayed path. The resulting
 * Config holds the route, the vehicle settings and the database settings.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "tarvel_routing/config.hpp"
#include "tarvel_routing/support/format.hpp"
#include "tarvel_routing/support/system_file.hpp"
#include "tarvel_routing/support/utf8.hpp"

namespace tarvel_routing {

namespace {

namespace fs = std::filesystem;

// The whole file as UTF-8 text; the error is the operating system's (or the encoding) problem.
Result<std::string> read_text_file(const fs::path& path) {
    const FileDescriptor file = TRASSEL_TRY(FileDescriptor::open_for_reading(path));
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail(os_error(errno));
    // A directory is reported as the system's EISDIR error; any other non-regular file gets a
    // plain message.
    if (S_ISDIR(info.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    // Validation runs on the whole text, so one bad byte anywhere rejects the file.
    if (!utf8::is_valid(text)) return fail("stream did not contain valid UTF-8");
    return text;
}

bool is_existing_directory(const fs::path& path) {
    // A path with an embedded NUL cannot be passed to the system, so it is treated as not a
    // directory.
    if (path.native().find('\0') != std::string::npos) return false;
    std::error_code ec;
    // The error_code form returns false on permission or lookup errors instead of throwing.
    return fs::is_directory(path, ec);
}

std::string single_quoted(std::string_view text) { return format("'{}'", text); }

// Read and parse failures get different context, both naming the file.
template <typename Record>
Result<Record> load_file(const fs::path& path, Result<Record> (*parse)(std::string_view)) {
    const std::string shown = path_display(path);
    const std::string text = TRASSEL_TRY_CONTEXT(format("Failed to read {}", shown), read_text_file(path));
    return with_context(parse(text), format("Failed to parse {}", shown));
}

}  // namespace

Result<Config> Config::load_from_dir(const std::string& dir) {
    fs::path base = dir;
    if (!is_existing_directory(base)) {
        // For example, "config" falls back to "../../config". An absolute dir replaces the "../.."
        // prefix, so both messages then show the same path.
        const fs::path candidate = fs::path("../..") / dir;
        if (!is_existing_directory(candidate))
            return fail(format("Config directory not found: '{}' (also tried '{}')", path_display(dir),
                               path_display(candidate)));
        base = candidate;
    }

    const DatabaseConfig database = TRASSEL_TRY(load_file(base / "database.yaml", parse_database_config));
    const NavigationConfig navigation = TRASSEL_TRY(load_file(base / "navigation.yaml", parse_navigation_config));

    // A vehicle named "ev6" gives base/vehicles/ev6.yaml.
    const fs::path vehicle_path = base / "vehicles" / (navigation.vehicle + ".yaml");
    const std::string vehicle_shown = path_display(vehicle_path);
    // The name comes from navigation.yaml and may be of any length.
    const std::string vehicle_text =
        TRASSEL_TRY_CONTEXT(format("Failed to read vehicle config {}. Available vehicles are in {}/vehicles/",
                                   quote_at_most(vehicle_shown, single_quoted), path_display(base)),
                            read_text_file(vehicle_path));
    // The vehicle file bypasses load_file so that its read error can point to the vehicles
    // directory.
    EvConfig ev_config =
        TRASSEL_TRY_CONTEXT(format("Failed to parse vehicle config: {}", vehicle_shown), parse_ev_config(vehicle_text));

    // navigation.vehicle itself is not kept in the Config.
    Config config;
    config.route = navigation.route;
    config.ev_config = std::move(ev_config);
    config.database = database;
    return config;
}

}  // namespace tarvel_routing
