/*
 * Declares the application title, defined once in AppVersion.cpp, for other code.
 */
#pragma once

extern const char* const kAppTitle;
