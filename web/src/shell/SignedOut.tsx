// What the app shows while nobody is signed in: the sign-in screen, which hands over to the
// sign-up flow. Sign-up loads when asked for: the sign-in screen is the first a person sees.
import { lazy } from 'react';
import { AuthScreen } from '../features/auth';
import { loadSignupFlow } from '../features/onboarding';

const SignupFlow = lazy(() => loadSignupFlow().then((m) => ({ default: m.SignupFlow })));

export function SignedOutScreen() {
  return <AuthScreen SignUp={SignupFlow} />;
}
