/*
 * Builds and frees matrices through ZeroAlloc and ZeroFree, one block for the pointers and one per
 * row.
 */
#include "model/float_matrix.h"

#include "model/memory.h"

float** alloc_2d_floats(int rows, int cols) {
    if (rows < 1 || cols < 1)
        return nullptr;
    float** table = static_cast<float**>(ZeroAlloc(rows, sizeof(float*)));
    if (table == nullptr)
        return nullptr;
    for (int r = 0; r < rows; ++r) {
        table[r] = alloc_floats(cols);
        if (table[r] == nullptr) {
            // Row r is the one that failed, so freeing starts below it: a failure at r = 2
            // releases rows 1 and 0.
            while (r-- > 0)
                ZeroFree(table[r]);
            ZeroFree(table);
            return nullptr;
        }
    }
    return table;
}

void free_2d_float(float** matrix, int rows) {
    if (rows < 1 || matrix == nullptr)
        return;
    for (int r = 0; r < rows; ++r)
        ZeroFree(matrix[r]);
    ZeroFree(matrix);
}
