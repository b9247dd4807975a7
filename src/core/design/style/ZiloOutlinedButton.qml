import ZiloMail.Design

// The outlined button of the design system (see ZiloButton).
ZiloButton {
    kind: "outlined"
}
