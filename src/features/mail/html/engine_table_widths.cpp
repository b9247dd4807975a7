// Loaded before the engine's headers with default visibility: the module is otherwise built with
// hidden symbols, and this one must be found by the engine.
#pragma GCC visibility push(default)
// The engine's headers need html.h first.
#include <litehtml/html.h>
#include <litehtml/table.h>
#pragma GCC visibility pop

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

// Spare width of a table wider than its columns' content, shared as browsers share it.
//
// The engine shares the spare width of a table among its auto-width columns by how much each
// could still grow (its widest content less its narrowest). Once every auto column already has
// its widest content, that weight is zero for columns whose content cannot wrap (a product image
// with a caption, a button), and the engine then gives all of the spare width to the last column:
// two equal product cards in a 100% table come out as a narrow card and a wide one. Browsers
// share it in proportion to the columns' widest content instead, which keeps equal columns equal.
//
// This definition takes the place of the engine's own for the engine's calls: the library calls it
// through its procedure linkage table, and the program or module holding this definition comes
// before the library in symbol lookup. Every other case goes on to the engine's definition. For
// that the definition must be exported, so this file is compiled into each program and module
// that uses the engine (see src/CMakeLists.txt), not into the static library where the module's
// symbols are kept local.
void litehtml::table_grid::distribute_width(int width, int start, int end) {
    using EngineDistribute = void (*)(table_grid*, int, int, int);
    static const auto engineDistribute =
        reinterpret_cast<EngineDistribute>(dlsym(RTLD_NEXT, "_ZN8litehtml10table_grid16distribute_widthEiii"));

    if (width > 0 && start >= 0 && start <= end && end < m_cols_count) {
        std::vector<table_column*> autoColumns;
        bool allAtWidest = true;
        long long widest = 0;
        for (int col = start; col <= end; ++col) {
            table_column& column = m_columns[size_t(col)];
            if (!column.css_width.is_predefined()) continue;
            autoColumns.push_back(&column);
            allAtWidest = allAtWidest && column.width >= column.max_width;
            widest += std::max(0, column.max_width);
        }
        if (!autoColumns.empty() && allAtWidest) {
            int given = 0;
            for (size_t i = 0; i < autoColumns.size(); ++i) {
                table_column& column = *autoColumns[i];
                int add = 0;
                if (i + 1 == autoColumns.size()) {
                    add = width - given;
                } else if (widest > 0) {
                    add = int(std::llround(double(width) * std::max(0, column.max_width) / double(widest)));
                } else {
                    add = width / int(autoColumns.size());
                }
                add = std::clamp(add, 0, width - given);
                column.width += add;
                given += add;
            }
            return;
        }
    }
    if (engineDistribute) {
        engineDistribute(this, width, start, end);
    } else if (width != 0 && start >= 0 && start <= end && end < m_cols_count) {
        m_columns[size_t(end)].width += width;
    }
}
