// A layer's activations from its sums: each sum rounded to single, plus the bias (and the
// quadratic term when withQuad), through the logistic function. The AVX2 and AVX-512 versions
// keep the net inputs in registers on their way into the logistic; all give the same bits.
#pragma once

using FinishLayerFunction = void (*)(const double* sums, int units, const double* bias,
                                     const double* quad, bool withQuad, double squares,
                                     float* activations);

void FinishLayerSse2(const double* sums, int units, const double* bias, const double* quad,
                     bool withQuad, double squares, float* activations);
void FinishLayerAvx2(const double* sums, int units, const double* bias, const double* quad,
                     bool withQuad, double squares, float* activations);
void FinishLayerAvx512(const double* sums, int units, const double* bias, const double* quad,
                       bool withQuad, double squares, float* activations);

// One row's net inputs of `units` units from its sums, as the layer finish computes them, before
// the logistic: for the batch pass, which runs the logistic over many rows' net inputs at once.
// The sums and the layout's arrays are padded to four units.
using RowNetInputsFunction = void (*)(const double* sums, int units, const double* bias,
                                      const double* quad, bool withQuad, double squares,
                                      float* netInputs);

void RowNetInputsSse2(const double* sums, int units, const double* bias, const double* quad,
                      bool withQuad, double squares, float* netInputs);
void RowNetInputsAvx2(const double* sums, int units, const double* bias, const double* quad,
                      bool withQuad, double squares, float* netInputs);
