*     VARIABLE
      K1, KM1, KCAT, TS1, TS2, S, C, S1, C1, S2, C2, T
*     FUNCTION DS
      DS = -K1*S*(1.0E-6 - C) + KM1*C
*     FUNCTION DC
      DC = K1*S*(1.0E-6 - C) - (KM1 + KCAT)*C
*     FUNCTION DS1
      DS1 = TS1/900.0*(-K1*S1*(1.0E-6 - C1) + KM1*C1)
*     FUNCTION DC1
      DC1 = TS1/900.0*(K1*S1*(1.0E-6 - C1) - (KM1 + KCAT)*C1)
*     FUNCTION DS2
      DS2 = TS2/900.0*(-K1*S2*(1.0E-6 - C2) + KM1*C2)
*     FUNCTION DC2
      DC2 = TS2/900.0*(K1*S2*(1.0E-6 - C2) - (KM1 + KCAT)*C2)
*     FUNCTION IS
      IS = 1.0E-6
*     FUNCTION IC
      IC = 0
*     FUNCTION IS1
      IS1 = 1.0E-6
*     FUNCTION IC1
      IC1 = 0
*     FUNCTION IS2
      IS2 = 1.0E-6
*     FUNCTION IC2
      IC2 = 0
*     FUNCTION MS
      MS = S
*     FUNCTION MP1
      MP1 = 1.0E-6 - S1 - C1
*     FUNCTION MP2
      MP2 = 1.0E-6 - S2 - C2
*     END
