#pragma once
// Resource ids of zilo_mail.exe.
#define IDI_APP_ICON 101
