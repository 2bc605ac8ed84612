// The sign-in screens, as the app shell shows them while nobody is signed in.
export { AuthScreen } from './AuthScreen';
