// The sign-up flow, which the sign-in screen hands over to (loaded when first opened), and how a
// stopped sign-up names its account type.
export const loadSignupFlow = () => import('./SignupFlow');
export { accountTypeOf } from './signupSteps';
