// The report on the basis matrix that ends every result table.
#pragma once

#include "matrices/basis_matrix.h"
#include "platform/dos_files.h"

namespace korvale {

// Appends the report (D, its inverse R as stored, transposed; their product;
// the lattice constants) to out, which stands at the beginning of a line.
// Blocks have D.n lines; a dimension outside 1..6 gives empty blocks.
void writeMatrixReport(TextWriter& out, int matrixNumber, const BasisMatrix& D, const BasisMatrix& R, float a,
                       float c);

}  // namespace korvale
