/*
 * Holds the one definition of the key for an error's readable message.
 */
#include "Error.h"

const char* const NSLocalizedDescriptionKey = "NSLocalizedDescription";
