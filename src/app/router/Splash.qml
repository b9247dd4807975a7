import QtQuick
import ZiloMail.Design
import ZiloMail.State
import ZiloMail.Design
import ZiloMail.State
import ZiloMail

// The page of "/" while the stored session is examined: a small circular progress indicator in
// the centre. Once signed in it moves on to "/mail" after the current frame; signed-out users
// are taken to "/sign-in" by the router's redirect.
Rectangle {
    id: splash
    objectName: "splash"
    color: Theme.zilo.background

    function moveOnWhenSignedIn() {
        if (Providers.auth.kind === AuthController.SignedIn) nextFrame.schedule()
    }

    AfterFrame {
        id: nextFrame
        onPassed: Providers.router.go("/mail")
    }

    ZiloCircularProgress {
        objectName: "splashProgress"
        anchors.centerIn: parent
        size: 24
        strokeWidth: 2
    }

    Connections {
        target: Providers.auth
        function onStateChanged() { splash.moveOnWhenSignedIn() }
    }
    Component.onCompleted: moveOnWhenSignedIn()
}
