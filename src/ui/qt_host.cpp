// Placeholder so that the tree links; replaced by the real procedures.
// Filled in with the window.
