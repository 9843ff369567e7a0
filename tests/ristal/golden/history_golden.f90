! Writes the history-file lines that RISTAL's driver must produce for two
! small runs, with the formats of the history-file line kinds, so that the
! golden files come from the Fortran runtime's own formatted output.
!   gfortran history_golden.f90 -o hg && ./hg
program history_golden
  implicit none
  double precision :: f(5), x(2), u(4), y(5)
  integer :: i
  character(len=20) :: label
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
  ! A least-squares fit of f = p1 + p2*t to 1.25, 1.5, 2, 2.75, 3 at
  ! t = 0..4 from its solution p = (1.15, 0.475), output control -1: the
  ! residual table (the solver evaluates the gradient twice) with the sum of
  ! squares 0.06875, and the results block with the residuals there.
  f = (/ -0.1d0, 0.125d0, 0.1d0, -0.175d0, 0.05d0 /)
  x = (/ 1.15d0, 0.475d0 /)
  label = '(LESKAR) ......'
  open(40, file='small.his', status='unknown')
  write(40, '(11X,''ItNo         Residual'',/)')
  do i = 0, 1
    write(40, '(10X,I4,D20.6)') i, 0.06875d0
  end do
  write(40, '(/,/,5X,A,/)') 'NUMERICAL RESULTS '//label
  write(40, '(8X,A)') 'Parameters:  '
  write(40, '(8X,A6,'' = '',D16.8)') 'P1    ', x(1)
  write(40, '(8X,A6,'' = '',D16.8)') 'P2    ', x(2)
  write(40, '(1X)')
  write(40, '(8X,A)') 'Fitting Function: '
  do i = 1, 5
    write(40, '(8X,''f('',I3,'') = '',D16.8)') i, f(i)
  end do
  write(40, '(1X)')
  close(40)
  ! Its status file: no statistics pass.
  open(50, file='small.sta', status='unknown')
  write(50, *) '    0          -2'
  close(50)
end program history_golden
