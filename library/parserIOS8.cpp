/*
 * Supplies an empty class setup step, so nothing is added there.
 */
#include "parserIOS8.h"

void parserIOS8::setUpClass(Class*) {}
