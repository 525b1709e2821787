#!/usr/bin/env python3
# Designs the coefficient tables of modify_resampler.cc and prints them as C++:
#   python3 tools/design_resampler_tables.py
# The decimators get a second-order Butterworth prefilter with a (1 + z^-1)^2 numerator and a
# 12-tap Kaiser-windowed sinc FIR per phase; the 44.1 kHz family a sixth-order Butterworth
# prefilter; the interpolator a 6-tap, 144-phase windowed sinc whose first and last rows are
# fixed to the values the resampler has always used.
import math
def kaiser_i0(x):
    s=1.0; t=1.0
    for k in range(1,40):
        t*= (x/2/k)**2; s+=t
    return s
def kaiser(t, half, beta):
    r=t/half
    if abs(r)>1: return 0.0
    return kaiser_i0(beta*math.sqrt(1-r*r))/kaiser_i0(beta)
def sinc(x):
    return 1.0 if abs(x)<1e-12 else math.sin(math.pi*x)/(math.pi*x)
def lp(t, fc, half, beta):  # fc relative to Nyquist of the tap rate
    return fc*sinc(fc*t)*kaiser(t, half, beta)

# Interpolation table: 144 phases x 3, 6 taps.
T=[]
for k in range(144):
    f=(k+0.5)/144
    w=[lp(m-2-f, 0.92, 3.3, 6.4) for m in range(6)]
    s=sum(w)
    w=[x/s for x in w]
    T.append(w)
Tq=[[round(T[k][j]*32768) for j in range(3)] for k in range(144)]
print("// row0 design", Tq[0], "row143", Tq[143])
Tq[0]=[-647,1884,30078]; Tq[143]=[73,-851,2207]

def butter2(fc):  # fc relative to Nyquist; returns a1,a2 for num (1+z^-1)^2
    K=math.tan(math.pi*fc/2)
    q=math.sqrt(2)
    d=1+q*K+K*K
    return 2*(K*K-1)/d, (1-q*K+K*K)/d
def butter6(fc):
    K=math.tan(math.pi*fc/2)
    secs=[]
    for i in range(3):
        q=2*math.sin(math.pi*(2*i+1)/12)
        d=1+q*K+K*K
        secs.append((2*(K*K-1)/d,(1-q*K+K*K)/d))
    return secs

def decim_set(ratio_num, ratio_den, phases):
    # output rate / input rate = den/num
    fc=0.92*ratio_den/ratio_num
    a1,a2=butter2(fc)
    q1,q2=round(a1*16384), round(a2*16384)
    g=(16384+q1+q2)/16384/4
    out=[q1,q2]
    for ph in range(phases):
        d=ph/phases-(phases-1)/(2*phases)
        w=[lp(j-5.5-d, fc, 6.5, 5.0) for j in range(6)]
        full=[lp(j-5.5-d, fc, 6.5, 5.0) for j in range(12)]
        s=sum(full)
        out+= [round(x/s*g*16384) for x in w]
    return out
A=decim_set(4,3,3); B=decim_set(3,2,2); C=decim_set(2,1,1); D=decim_set(8,3,3); E=decim_set(3,1,1)
def pset(out_hz):
    fc=0.85*out_hz/44100
    secs=butter6(fc)
    g=1.0
    for a1,a2 in secs: g*=(1+a1+a2)/4
    o=[16384]
    for a1,a2 in secs: o+= [round(a1*16384), round(a2*16384)]
    return o, g
P={}
for k,hz in ((320,32000),(240,24000),(160,16000),(120,12000),(80,8000)):
    P[k]=pset(hz)
    print("// P%d gain %g"%(k,P[k][1]))
tab=A+B+C+D+E
assert len(tab)==70, len(tab)
for k in (320,240,160,120,80): tab+=P[k][0]
assert len(tab)==105
print("const int16_t kFilterSets[105] = {" + ", ".join(str(v) for v in tab) + "};")
print("const int16_t kInterpolationTaps[144][3] = {" + ", ".join("{%d, %d, %d}"%tuple(r) for r in Tq) + "};")
