/*
 * Raises failures as new heap objects, which the catcher must delete.
 */
#include "winlib/Exception.h"

void AfxThrowMemoryException() { throw new CMemoryException; }

void AfxThrowResourceException() { throw new CResourceException; }
