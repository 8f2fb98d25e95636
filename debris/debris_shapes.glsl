// The shapes of the pieces, by the material's `mShape`; any value past the grain draws
// pixels. The shape is built into the programs that list and draw the pieces (one build
// per shape, FX_DEBRIS_SHAPE), so a pixel runs only its own shape's code: a software
// rasteriser would run every shape's, masked.
const int kChip = 0, kSolid = 1, kLeaf = 2, kDrop = 3, kCloud = 4, kLight = 5, kSpark = 6, kGrain = 7, kPixel = 8;
const int mShape = FX_DEBRIS_SHAPE;
