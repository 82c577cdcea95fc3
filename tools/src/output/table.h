// The human-readable peak table.
#ifndef MORVELT_TOOLS_TABLE_H
#define MORVELT_TOOLS_TABLE_H

#include <ostream>

#include "search.h"

namespace morvelt::tools {

// With several files each table is headed by the file's name.
void write_table(std::ostream& out, const FileResult& result, bool heading);

}  // namespace morvelt::tools

#endif  // MORVELT_TOOLS_TABLE_H
