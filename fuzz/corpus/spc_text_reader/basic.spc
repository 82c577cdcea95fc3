SpectrumName          : seed.spc
Length                : 14
Realtime              : 849.510
Livetime              : 841.420
CalibCoeff            : a=0.0e+000 b=0.0e+000 c=7.18993e-001 d=-2.1e-001
3,5,9,40,120,40,9,5
3,2,1,0,0,1
