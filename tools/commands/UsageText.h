#pragma once

namespace tsq::cli {

// What --help prints, for the tool as a whole and for each command.
extern const char* const GeneralUsage;
extern const char* const ConnectUsage;
extern const char* const InfoUsage;

}  // namespace tsq::cli
