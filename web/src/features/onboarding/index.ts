// The sign-up flow, which the sign-in screen hands over to (loaded when first opened), and how a
// stopped sign-up names its account type.
export { loadSignupFlow } from './pages';
export { accountTypeOf } from './signupSteps';
