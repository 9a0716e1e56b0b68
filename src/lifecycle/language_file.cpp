#include "lifecycle/language_file.h"
