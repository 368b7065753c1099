// Float matrices as row tables: an array of row pointers, each row its own zero-filled array.
// A matrix does not know its size; its owner's counts give it.
#pragma once

// A zero-filled rows x cols matrix, or null when a dimension is below 1 or memory is short
// (nothing of a partial matrix stays allocated then).
float** alloc_2d_floats(int rows, int cols);

// Releases a matrix made by alloc_2d_floats with the row count it was made with.
// A null matrix or a row count below 1 does nothing.
void free_2d_float(float** matrix, int rows);
