# The version of the omegapi package (and of the wheel pip builds).
__version__ = "0.9.0"
