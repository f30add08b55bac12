/*
 * Picks the writer for the format, then flushes the remainder, which the writers leave behind when
 * it is below kChunk.
 */
#include "print/write_view.hpp"

namespace tapewatch {

void write_view(const PrintedView& view, PrintFormat format, FdOutput& out) {
  switch (format) {
    case PrintFormat::Table:
      write_table(view, out);
      break;
    case PrintFormat::Csv:
      write_csv(view, out);
      break;
    case PrintFormat::Json:
      write_json(view, out);
      break;
  }
  out.flush();
}

}  // namespace tapewatch
