#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the window.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
