! Writes the history-file lines that RISTAL's driver must produce for two
! small runs, with the formats of the history-file line kinds, so that the
! golden files come from the Fortran runtime's own formatted output.
!   gfortran history_golden.f90 -o hg && ./hg
program history_golden
  implicit none
  double precision :: f(5), x(2), u(4), y(5)
  integer :: i
  ! A simulation of f = p1 + p2*t at p = (1, 0.5) against the data
  ! 1.25, 1.5, 2, 2.75, 3 at t = 0..4 (weights 1), output control 1. The
  ! model is evaluated a relative 1e-11 before every time but the last.
  y = (/ 1.25d0, 1.5d0, 2d0, 2.75d0, 3d0 /)
  do i = 1, 4
    f(i) = (1d0 + 0.5d0*((1d0 - 1d-11)*(i - 1))) - y(i)
  end do
  f(5) = (1d0 + 0.5d0*4d0) - y(5)
  x = (/ 1d0, 0.5d0 /)
  open(40, file='simulation.his', status='unknown')
  write(40, '(/,/,4X,68(''-''),/,5X,A,/,4X,68(''-''),/)') 'START OF SIMULATION'
  write(40, '(8X,A,D16.8)') 'Residual:  RES(X) =', 0.125d0
  write(40, '(8X,A,/,(9X,4D16.8))') 'Observation function values:  F(X) =', (f(i), i = 1, 5)
  write(40, '(8X,A,/,(9X,4D16.8))') 'Parameter set:  X =', (x(i), i = 1, 2)
  close(40)
  ! Method code 2 at p = (2, 0.5), five observations, no constraints,
  ! output control 1: the start of the report of a solver that is not there.
  f = 0d0
  x = (/ 2d0, 0.5d0 /)
  u = 1d0
  open(40, file='nlsnip.his', status='unknown')
  write(40, '(/,/,/,/,3X,75(''-''),/,5X,A,/,3X,75(''-''))') 'START OF DATA FITTING ALGORITHM NLSNIP'
  write(40, '(/,/,5X,A,/)') 'FINAL CONVERGENCE ANALYSIS FOR NLSNIP'
  write(40, '(8X,A,D16.8)') 'RESIDUAL:  RES(X) =', 0d0
  write(40, '(8X,A,/,(9X,4D16.8))') 'OBSERVATION FUNCTION VALUES:  F(X) =', (f(i), i = 1, 5)
  write(40, '(8X,A,/,(9X,4D16.8))') 'APPROXIMATION OF SOLUTION:  X =', (x(i), i = 1, 2)
  write(40, '(8X,A,/,(9X,4D16.8))') 'APPROXIMATION OF MULTIPLIERS:  U =', (u(i), i = 1, 4)
  write(40, '(8X,A,I4)') 'NUMBER OF FUNCTION-CALLS:  NFUNC =', 0
  write(40, '(8X,A,I4)') 'NUMBER OF GRADIENT-CALLS:  NGRAD =', 0
  close(40)
end program history_golden
