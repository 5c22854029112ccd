// Who publishes the program: shown in the status bar and used for the update page.
#pragma once

inline constexpr wchar_t PublisherName[] = L"墨鸢软件";
inline constexpr wchar_t PublisherHost[] = L"www.moyuan.example";
