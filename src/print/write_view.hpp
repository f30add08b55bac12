#pragma once

#include "print/output.hpp"
#include "print/print_request.hpp"
#include "print/printed_view.hpp"

namespace tapewatch {

// Writes the view in `format`; stops early once the output has stopped. No
// output form holds an escape sequence or any other control character.
void write_view(const PrintedView& view, PrintFormat format, FdOutput& out);

// The screen's header and cell texts, each column as wide as its widest text,
// values never cut or shortened: one line per row, no borders, no colours.
void write_table(const PrintedView& view, FdOutput& out);

// RFC 4180: a header of the feed's field names, then one record per row with the
// raw values; an absent value is an empty field. Texts are made safe for a
// spreadsheet and for a terminal (see csv_text.cpp).
void write_csv(const PrintedView& view, FdOutput& out);

// One JSON array of objects with the feed's field names; an absent value is null.
void write_json(const PrintedView& view, FdOutput& out);

}  // namespace tapewatch
