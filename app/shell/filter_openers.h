#pragma once

class AppNavigator;
class LocaleScope;

// Points the chat's photo flow and the clip editor at the filter editor, pushed on the app's
// navigator and worded in the scope's language; null navigator takes them away again.
void installFilterOpeners(AppNavigator* navigator, LocaleScope* scope);
