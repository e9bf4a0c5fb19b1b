#include "ReportEntries.h"

#include "AppError.h"
