// Binary search over anything kept in order: lines by their start offsets, chunks and headings by
// their place on the page.

// How many of the indices 0 … length − 1 come before a boundary, where `before(i)` holds for every
// index ahead of the boundary and for none after it; asks `before` about log2(length) indices.
export function prefixLength(length, before) {
  let low = 0;
  let high = length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (before(middle)) low = middle + 1;
    else high = middle;
  }
  return low;
}
