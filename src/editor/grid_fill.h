#pragma once
// Preparing the grid window for a table: the layout of its grid, its interval fields and
// the fill from the table's stored rows.
namespace kaltrix {

class grid_view;
class t;

// ShowTable: current_table := &table, layout, interval fields (the record counter reset as
// the window's reset_record_counter says), and the stored rows when the table has data.
// Returns has_data.
bool ShowTable(t*& current_table, grid_view& window, t& table);
// LayoutGrid: record_count + 1 rows, column count + 1 columns, " Ряд " and the titles in
// row 0, the row numbers in column 0, every other cell empty; column widths from the texts.
void LayoutGrid(grid_view& window, const t& table);
// SetIntervalFields: the table's interval when it has data, else 1, record_count and 1; the
// record counter "0001" when reset is true.
void SetIntervalFields(grid_view& window, const t& table, bool reset);
// FillGridFromTable: every non-empty stored cell into its grid cell; nothing without data.
void FillGridFromTable(grid_view& window, const t& table);

} // namespace kaltrix
