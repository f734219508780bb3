"""What the toy studies of scripts/ share: the three truths of the error
studies, phases wrapped into (-pi, pi], and the truth on both reflection
images of each coupling group of a fit, for a study to pick the one nearest
the fit."""
import math

# generator couplings beside the default truth (-c arguments of genOmegaPiEvents)
TRUTHS = {
    "A": [],
    "B": ["J3P1C-1L4S1S=0.06,-3.05", "J2P-1C-1L3S1T1=0.08,-3.1", "J1P1C-1L2S1S=0.35,3.05"],
    "C": ["J2P-1C-1L1S1T1=0.1,0.05", "J3P-1C-1L3S1T0=0.1,3.1", "J3P-1C-1L3S1T1=0.12,-0.05",
          "J3P1C-1L2S1S=0.3,0.02"],
}


def wrapped(a):
    return math.remainder(a, 2 * math.pi)


def reflection_images(fit, truth):
    """Per coupling group of the fit's best minimum: its couplings and the
    truth's phases on both reflection images, [phases, mirrored phases], each
    a dict from coupling name to phase. The mirror takes phi to -phi, or to
    pi - phi for the couplings whose reflection sign differs from that of the
    group's first coupling; the intensity is the same on both."""
    by_name = {c["name"]: c for c in truth["couplings"]}
    fitted = fit["best"]["couplings"]
    groups = []
    for group in ("S", "T0", "T1"):
        members = [c for c in fitted if c["group"] == group]
        e_first = members[0]["reflection"]
        images = []
        for mirrored in (False, True):
            phases = {}
            for c in members:
                phase = by_name[c["name"]]["phase"]
                if mirrored:
                    phase = -phase + (0 if c["reflection"] == e_first else math.pi)
                phases[c["name"]] = phase
            images.append(phases)
        groups.append((members, images))
    return groups
