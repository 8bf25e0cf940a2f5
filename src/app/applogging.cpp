/*
 * Defines the window's logging category. Info and more severe messages are on by default; debug
 * messages are off.
 */
#include "applogging.h"

Q_LOGGING_CATEGORY(lcApp, "molvex.app", QtInfoMsg)
