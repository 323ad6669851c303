// The do-nothing operations declared in grstubs.h, grouped by family. Every
// family is built now, so none is left.
#include "grstubs.h"
