C     Macro ordering, repeated and commented mentions, the INDEX tail
*     MACRO A
      AA = 1
*     MACRO B
      BB = 2
      BC = 3
*     macro c
      CC = 4
*     PARAMETER
      n = 3
*     INDEX
      K1, K2
*     FUNCTION F1
      Y = B + A
c     only c here, and b again
      Z = B
*
      X = 1
*     FUNCTION F2
      W = D
*     MACRO D
      DD = 5
*     FUNCTION F3
      V = D + A
*     END
      not read by the parser, copied by the preprocessor
