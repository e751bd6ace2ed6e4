import QtQuick
import QtQuick.Templates as T
import Varnok

// Text in the strong colour on whatever surface it stands on.
T.Label {
    color: AppTheme.spec.onSurface
    linkColor: AppTheme.spec.primary
}
