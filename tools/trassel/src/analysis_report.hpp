#pragma once
// The network analysis as a console report and as a JSON document.

#include "analysis.hpp"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

namespace trassel::analysis {

// Decimal digits with a comma between groups of three: 1234567 -> "1,234,567".
std::string format_number(uint64_t value);

// Prints the report; a failed stream is left for the caller to notice.
void display_results(const AnalysisResult& result, std::ostream& out = std::cout);

// Writes the result as a pretty-printed JSON document whose keys follow the records' field order,
// replacing the file whole, and then logs "Detailed results saved to {path}" (INFO, target trassel).
tarvel_routing::Result<void> save_results_to_file(const AnalysisResult& result, const std::filesystem::path& path);

}  // namespace trassel::analysis
