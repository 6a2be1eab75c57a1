/*
 * Registers no extra methods for data on the runtime class.
 */
#include "data.h"

void data::setUpClass(Class*) {}
