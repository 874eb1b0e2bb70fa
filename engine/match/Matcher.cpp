/*
 * Defines the matcher interfaces' empty virtual destructors and a default list text of null.
 */
#include "engine/match/Matcher.h"

CMatcher::Source::~Source()
{
}

CMatcher::~CMatcher()
{
}

const wchar_t* CMatcher::Listed() const
{
    return nullptr;
}
